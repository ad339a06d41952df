// Plain comments of all shapes between tokens.
a /* block */ b /* a /* nested */ comment */ c
/* /* /* deeply */ nested */ still */ d
/* "a quote" and 'a' and r#"raw"# inside */ e
/*/ still a comment */ f /**/ g /* ** */ h
i// line comment at the end of a word
j/* block */k
/* multi
   line
   block */ l
/* a line comment marker // inside */ m
// a block comment opener /* inside a line comment
n
