// Lifetimes beside character literals that look like them.
'a 'b 'static '_ 'abc 'a1 'é '東京 'r#fn 'r#a
'a' '\'' 'a'b '_' 'é' 'r'
impl<'a, 'b: 'a> X<'a> for &'a mut T<'_> where T: 'static + 'b {}
'outer: loop { break 'outer; continue 'outer; }
&'a &&'a +'a <'a> ('a) ['a] {'a} 'a,'a; 'a:'a 'a::x
'r#a# 'a # 'a"s" 'a'# 1'a
