pub fn nothing_derives_here() {}
