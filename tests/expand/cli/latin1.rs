enum E {}
// café
