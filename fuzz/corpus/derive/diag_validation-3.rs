pub enum SourceOnVariant {# [error ("v")] # [source] V (Inner) ,}
