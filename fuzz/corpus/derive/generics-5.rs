# [error ("marker")] pub struct Tagged < M > {tag : std :: marker :: PhantomData < M >,}
