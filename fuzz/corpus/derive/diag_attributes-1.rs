pub struct DuplicateSource {# [source] # [source] cause : Inner ,}
