# The release's day, DRILL_RELEASE_DATE (YYYY-MM-DD), from the trailer line
# of debian/changelog's first entry (" -- NAME <ADDRESS>  Tue, 15 Dec 2026
# 12:00:00 +0000"), as the version comes from its first line: what software
# centres and the Windows installer show is the package's.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog drill_trailers REGEX "^ -- ")
list(GET drill_trailers 0 drill_trailer)
if(NOT drill_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog: no date in the first entry's trailer line '${drill_trailer}'")
endif()
set(drill_day ${CMAKE_MATCH_1})
set(drill_year ${CMAKE_MATCH_3})
set(drill_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND drill_months ${CMAKE_MATCH_2} drill_month)
if(drill_month LESS 0)
  message(FATAL_ERROR "debian/changelog: no month in the first entry's trailer line '${drill_trailer}'")
endif()
math(EXPR drill_month "${drill_month} + 1" OUTPUT_FORMAT DECIMAL)
if(drill_month LESS 10)
  set(drill_month 0${drill_month})
endif()
if(drill_day LESS 10)
  set(drill_day 0${drill_day})
endif()
set(DRILL_RELEASE_DATE ${drill_year}-${drill_month}-${drill_day})
