# Where the package puts things, for the install rules of every part of the
# suite (included before the parts; the rules themselves: packaging/).
include(GNUInstallDirs)
set(ZORVA_INSTALL_PROGRAMDIR lib/zorva)                      # the DOS programs a site copies
set(ZORVA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zorva)    # installation template, demo data
