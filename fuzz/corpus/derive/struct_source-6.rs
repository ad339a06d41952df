pub struct MaybeNamed {source : Option < Box < dyn std :: error :: Error + Send + Sync + 'static >>,}
