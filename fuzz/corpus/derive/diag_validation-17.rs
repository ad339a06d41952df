pub struct TwoSourceFields {# [source] a : Inner , # [source] b : Inner ,}
