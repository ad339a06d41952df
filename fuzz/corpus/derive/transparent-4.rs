pub enum Any < T > {# [error ("parse failed")] Parse (# [source] ParseIntError) , # [error (transparent)] Other (T) ,}
