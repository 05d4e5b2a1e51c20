# Build step before the interface is embedded: refuses a ui/dist that is missing or older than
# a source of the page, so that the executable never carries a page other than the one in
# ui/src. Run with -DUI_DIR=<the ui folder>.
set(built "${UI_DIR}/dist/index.html")
if(NOT EXISTS "${built}")
  message(FATAL_ERROR "The interface is not built (ui/dist/index.html is missing): "
                      "run `npm run build` in ui, then build again.")
endif()
file(GLOB_RECURSE sources "${UI_DIR}/src/*" "${UI_DIR}/public/*")
list(FILTER sources EXCLUDE REGEX "\\.test\\.ts$")
list(APPEND sources "${UI_DIR}/index.html" "${UI_DIR}/vite.config.ts")
foreach(source IN LISTS sources)
  # Newer and not of the same instant (IS_NEWER_THAN holds for equal times too).
  if("${source}" IS_NEWER_THAN "${built}" AND NOT "${built}" IS_NEWER_THAN "${source}")
    file(RELATIVE_PATH shown "${UI_DIR}/.." "${source}")
    message(FATAL_ERROR "ui/dist is older than ${shown}: run `npm run build` in ui (or work on "
                        "the page with `npm run dev` there), then build again.")
  endif()
endforeach()
