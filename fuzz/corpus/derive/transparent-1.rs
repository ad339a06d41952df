# [error (transparent)] pub struct Boxed (Box < dyn std :: error :: Error + Send + Sync >) ;
