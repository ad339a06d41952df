pub enum SameFromType {# [error ("a")] A (# [from] std :: io :: Error) , # [error ("b")] B {# [from] source : std :: io :: Error ,} ,}
