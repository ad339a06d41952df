pub enum OwnRuleFirst {A (# [source] # [from] Inner , String) , # [error ("b")] B ,}
