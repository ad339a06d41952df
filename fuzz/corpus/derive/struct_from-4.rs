pub struct Carry {# [from] # [backtrace] inner : Inner ,}
