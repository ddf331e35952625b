# Where the package puts things, for the install rules of every part of the
# suite (included before the parts; the package itself: packaging/).
include(GNUInstallDirs)
set(ZORVA_INSTALL_PROGRAMDIR lib/zorva)                      # the DOS programs a site copies
set(ZORVA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zorva)    # installation template, demo data

# zorva_package_depends(PKG...): Debian packages the installed scripts need at
# run time, beside the shared libraries dpkg-shlibdeps finds for the programs.
# Essential packages are never named (bash, coreutils, sed, findutils,
# perl-base, libc-bin for iconv, ncurses-bin for clear, and awk, which
# lintian counts as one).
define_property(GLOBAL PROPERTY ZORVA_PACKAGE_DEPENDS
  BRIEF_DOCS "Debian run-time dependencies of the scripts" FULL_DOCS "see packaging/install.cmake")
function(zorva_package_depends)
  set_property(GLOBAL APPEND PROPERTY ZORVA_PACKAGE_DEPENDS ${ARGN})
endfunction()
