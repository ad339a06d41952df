pub struct BoxedLifetime < 'a > {# [source] cause : Box < dyn std :: error :: Error + 'a >,}
