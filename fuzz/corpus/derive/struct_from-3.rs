pub struct Optional {# [from] cause : Option < io :: Error >,}
