pub enum Spellings {# [error ("a")] A (# [from] std :: io :: Error) , # [error ("b")] B (# [from] io :: Error) ,}
