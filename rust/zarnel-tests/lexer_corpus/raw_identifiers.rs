// Raw identifiers, and words that are close to raw-string or literal prefixes.
r#type r#fn r#match r#foo r#async r#dyn r#try r#r r#b r#br r#é r#_x r#gen
r #x r # x br cr b c r rb
r#type::r#fn r#a.r#b
