# Package-level hooks.  The compiled routines are registered by the shared
# object itself (R_init_orvane) and bound in the namespace with the prefix
# "C_" (see NAMESPACE), so R code calls them as .C(C_<name>, ...).

.onUnload <- function(libpath)
    library.dynam.unload("orvane", libpath)
