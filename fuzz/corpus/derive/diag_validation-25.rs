pub struct AnonymousLifetime (# [from] Holder < '_ >) ;
