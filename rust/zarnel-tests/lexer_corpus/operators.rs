// Every operator, alone and compound, and what follows each.
+ - * / % ^ ! & | = < > @ . , ; : # $ ? ~
&& || << >> += -= *= /= %= ^= &= |= <<= >>= == != >= <= -> => <- :: .. ... ..=
+++ --> <<<= >>>= &&& ||| !!! === ::: .... ..=. =>> ->> <=> !=
a::b ::a a::<B>() x->y a=>b 1..=2 a..b ..=b a... #!x $x #[x] #![x] $($x),* $crate
x?; x?.y x?? &mut x *const T ! -1 -x !x !(x) -(1) &[1] #[a] $x
+'a +"s" +b"s" +'c' +1 +1.5 +x +r#x +_ +é +(y) +[y] +{y} ++ +/ +* +#
+// line comment
+/* block comment */+ +/**/+ +/***/+
+/// outer doc
+/** block doc */+ a */ b
- - + = < - a<-b a< -b
Vec<Vec<T>> Vec<Vec<T>>= a>>=b a|b||c|d a&&&b
#"s" ##"s"## #'a #1
(+) [-] {*} (+,) (;)
