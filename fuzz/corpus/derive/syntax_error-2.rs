# [error ("fine")] pub struct Fine ;
