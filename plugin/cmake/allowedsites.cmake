# The sites from which Internet Explorer runs the control without asking.
# Every entry must be a plain domain name: "*" (every site), an empty list or
# anything that could change the registration script is refused.
function(zv_allowed_site_keys sites out_var)
    if(NOT sites)
        message(FATAL_ERROR "ZV_PLUGIN_ALLOWED_SITES is empty: name at least one site")
    endif()
    set(keys "")
    foreach(site IN LISTS sites)
        if(site STREQUAL "*")
            message(FATAL_ERROR "ZV_PLUGIN_ALLOWED_SITES must not hold \"*\": it would allow every site")
        endif()
        if(NOT site MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$")
            message(FATAL_ERROR "ZV_PLUGIN_ALLOWED_SITES: \"${site}\" is not a domain name")
        endif()
        string(APPEND keys "                                        '${site}'\n")
    endforeach()
    string(REGEX REPLACE "\n$" "" keys "${keys}")
    set(${out_var} "${keys}" PARENT_SCOPE)
endfunction()

# cmake -DSITES=<a,b,...> -P allowedsites.cmake checks a list by itself.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    string(REPLACE "," ";" site_list "${SITES}")
    zv_allowed_site_keys("${site_list}" keys)
    message(STATUS "${keys}")
endif()
