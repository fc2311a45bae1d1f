(function () {
  var emit = window[__TEMPLATE_listeners_function_id__];
  if (emit) {
    emit({ event: __TEMPLATE_event__, payload: __TEMPLATE_payload__ }, __TEMPLATE_event_ids__);
  }
})();
