# [error ("failed")] pub struct Chain < E > {# [source] cause : Option < E >,}
