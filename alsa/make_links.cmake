# Makes each of LINKS a relative symbolic link to TARGET_NAME, next to it.
foreach(link IN LISTS LINKS)
    file(CREATE_LINK ${TARGET_NAME} ${link} SYMBOLIC)
endforeach()
