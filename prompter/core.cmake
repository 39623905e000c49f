# prompter_core: the link, the live song, the PIN store, the settings, the remote-control
# messages, the chord parser and diagrams. No Widgets, so it builds under the sanitizers.
orvex_glob_library(prompter_core ${CMAKE_CURRENT_SOURCE_DIR}/core
  Qt6::Core Qt6::Gui Qt6::Network Qt6::WebSockets Qt6::DBus qt6keychain)

# Meta-object code for every header that declares a QObject (automoc is off project-wide).
function(prompter_wrap_qobjects target)
  set(_moc_inputs)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS ${dir}/*.h)
    foreach(h IN LISTS _hdrs)
      file(STRINGS ${h} _qobject REGEX "Q_OBJECT")
      if(_qobject)
        list(APPEND _moc_inputs ${h})
      endif()
    endforeach()
  endforeach()
  qt_wrap_cpp(_mocs ${_moc_inputs} TARGET ${target})
  target_sources(${target} PRIVATE ${_mocs})
endfunction()
prompter_wrap_qobjects(prompter_core ${CMAKE_CURRENT_SOURCE_DIR}/core/include ${CMAKE_CURRENT_SOURCE_DIR}/core/src)
