# [error = "x"] pub struct ErrorWithValue ;
