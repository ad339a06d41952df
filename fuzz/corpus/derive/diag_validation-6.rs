# [error ("enum format")] pub enum InheritedDisplay {# [error (transparent)] V (Inner) ,}
