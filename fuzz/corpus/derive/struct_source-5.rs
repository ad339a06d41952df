pub struct Maybe {# [source] cause : Option < io :: Error >,}
