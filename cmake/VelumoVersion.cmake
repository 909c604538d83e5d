# The project's version, in one place: the top-level project() takes it, and
# so does library/ when a project of its own configures it (the host side of
# the Windows cross-check does).
set(VELUMO_VERSION 1.0.0)
string(REPLACE "." ";" velumo_version_parts ${VELUMO_VERSION})
list(GET velumo_version_parts 0 VELUMO_VERSION_MAJOR)
list(GET velumo_version_parts 1 VELUMO_VERSION_MINOR)
list(GET velumo_version_parts 2 VELUMO_VERSION_PATCH)
