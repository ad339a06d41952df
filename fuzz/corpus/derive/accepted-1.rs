pub struct StaticRef {# [source] cause : & 'static Inner ,}
