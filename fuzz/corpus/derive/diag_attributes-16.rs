pub enum InVariant {# [error ("ok")] Fine , # [error ("first")] # [error ("second")] Twice (# [source] # [source] Inner) ,}
