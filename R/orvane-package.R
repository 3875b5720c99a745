# Package-level hooks.  The compiled routines are registered by the shared
# object itself (R_init_orvane) and bound in the namespace with the prefix
# "C_" (see NAMESPACE), so R code calls them as .C(C_<name>, ...).

.onUnload <- function(libpath)
    library.dynam.unload("orvane", libpath)

# tidy, glance and augment (R/tidiers.R, R/mixture_methods.R) are methods of generics that broom
# provides; broom is suggested, not imported, so they are registered only
# where it is installed, and only once it is loaded (at once, when it
# already is).
.onLoad <- function(libname, pkgname)
{
    if (nzchar(system.file(package = "broom")))
        for (class in c("orvane", "orvane_mixture"))
            for (generic in c("tidy", "glance", "augment"))
                orvane_s3_register("broom", generic, class,
                                   get(paste0(generic, ".", class), mode = "function"))
}

# Registers method for generic of package pkg and class, now if pkg's
# namespace is loaded and whenever it is loaded again.
orvane_s3_register <- function(pkg, generic, class, method)
{
    # the hook runs later: the arguments are fixed now, not when it runs
    force(pkg); force(generic); force(class); force(method)
    register <- function(...)
        registerS3method(generic, class, method, envir = asNamespace(pkg))
    if (isNamespaceLoaded(pkg)) register()
    setHook(packageEvent(pkg, "onLoad"), register)
    invisible(NULL)
}
