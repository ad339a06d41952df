pub struct FromNotSource {# [from] a : Inner , # [source] b : Inner ,}
