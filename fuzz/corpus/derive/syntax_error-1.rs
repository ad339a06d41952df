# [error ("missing type")] pub struct MissingType {field : ,}
