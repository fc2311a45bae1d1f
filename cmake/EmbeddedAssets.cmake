# talvo_generate_assets(<executable> <wallet url> <variant dir> <out sources var>)
# Produces the sources that define talvo::variant::asset_table() for one executable.
function(talvo_generate_assets name url dir out_var)
  set(${out_var} "" PARENT_SCOPE)
endfunction()
