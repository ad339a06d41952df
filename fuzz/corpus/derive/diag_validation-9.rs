pub enum TransparentVariant {# [error (transparent)] V {a : Inner , b : Inner} ,}
