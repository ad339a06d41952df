# [error (transparent)] pub struct Named {# [from] inner : io :: Error ,}
