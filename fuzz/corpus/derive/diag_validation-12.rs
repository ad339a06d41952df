pub enum TransparentVariantSource {# [error (transparent)] V (# [source] Inner) ,}
