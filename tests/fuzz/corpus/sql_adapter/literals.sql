select 'a''b', "q""n", [x y], 'it''s -- no comment', /* c 'd' */ 'e' + 'f' -- tail 'g'
 from t