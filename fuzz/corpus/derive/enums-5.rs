pub enum Wrapped < E : std :: error :: Error > where E : Send , {# [error ("wrapped")] Inner (# [from] E) ,}
