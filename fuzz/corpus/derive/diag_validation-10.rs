# [error (transparent)] pub enum InheritedTransparent {One (Inner) , Two (Inner , Inner) ,}
