# [error ("{value} at {pos:?} ({extra:x})")] pub struct Located < T , P , X > {value : T , pos : P , extra : X ,}
