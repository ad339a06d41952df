pub struct BorrowedSource < 'a > {# [source] cause : & 'a Inner ,}
