# [backtrace] pub enum BacktraceOnEnum {}
