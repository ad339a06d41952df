# [source] # [from] pub enum FromAndSourceOnEnum {}
