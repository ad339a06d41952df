// Float literals, and the places where a dot after digits is not part of one.
1. 1.0 1.5 0.1 00.5 1_000.000_1 0.0 2.
1e3 1E3 1e+3 1e-3 1E-3 1e_3 1e3_ 1e+10_f64 1e3f64 1e3u8 0e0 0.e1
1.5f32 1.5e3f64 2.5e+10_f64 1f32 1f64 1.0_f64 1.5suffix
(1.) [2.] {3.} (1.,) 1.; 1.+2. 1.-1.
1..2 1..=2 1... 1.. ..1 0..
1.foo() 1._x 1.e3 1.E3 1.é 1._ 1.f32 1 .5
x.0.1 x.0 .1 x.0 x.1_0 1.0.1 x.0e1 t.0.0.0 x . 0 . 1
