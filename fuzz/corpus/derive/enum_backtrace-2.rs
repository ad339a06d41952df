pub enum Captured {# [error ("io")] Io {# [from] source : io :: Error , backtrace : Backtrace ,} , # [error ("parse")] Parse (# [from] ParseIntError , # [backtrace] Option < Backtrace >) ,}
