// Nothing here derives Error.
#[derive(Debug)]
pub struct Plain;
