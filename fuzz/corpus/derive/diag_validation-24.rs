pub struct BorrowedInOption < 'a > {# [source] cause : Option < Cow < 'a , str >>,}
